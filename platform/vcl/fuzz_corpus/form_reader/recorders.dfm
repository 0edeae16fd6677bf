object Form1: TTestForm
  object A: TTestRecorder
    Second = 2
    First = 1
    object B: TTestRecorder
      First = 3
    end
  end
  object Bad: TTestThrower
    Tag = 4
    Fail = False
  end
end
